/* A library without the extension entry point: loading it must fail cleanly. */
int not_an_extension(void) { return 1; }
