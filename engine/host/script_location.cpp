#include "engine/host/script_location.hpp"

#include <mruby/debug.h>
#include <mruby/irep.h>
#include <mruby/proc.h>

#include <cstdio>

std::string script_location_describe(mrb_state* mrb) {
    if (!mrb || !mrb->c) return "an unknown place";
    mrb_context* context = mrb->c;
    mrb_callinfo* base = context->cibase;
    mrb_callinfo* end = context->ciend;
    mrb_callinfo* ci = context->ci;
    if (!base || !ci || ci < base || ci >= end) return "an unknown place";
    // A few frames down at most: the innermost Ruby frame is the one that
    // matters; native frames (and a frame whose saved position belongs to a
    // call that just returned) are passed over.
    for (int depth = 0; ci >= base && depth < 16; depth++, ci--) {
        const RProc* proc = ci->proc;
        if (!proc || MRB_PROC_CFUNC_P(proc)) continue;
        const mrb_irep* irep = proc->body.irep;
        const mrb_code* pc = ci->pc;
        if (!irep || !irep->iseq || !pc || pc < irep->iseq || pc >= irep->iseq + irep->ilen) continue;
        const uint32_t offset = static_cast<uint32_t>(pc - irep->iseq);
        const char* file = mrb_debug_get_filename(mrb, irep, offset);
        const int32_t line = mrb_debug_get_line(mrb, irep, offset);
        if (!file || line < 0) continue;
        std::string place = std::string(file) + ":" + std::to_string(line);
        mrb_int name_length = 0;
        const char* method = ci->mid ? mrb_sym_name_len(mrb, ci->mid, &name_length) : nullptr;
        if (method && name_length > 0) place += " in '" + std::string(method, static_cast<size_t>(name_length)) + "'";
        return place;
    }
    return "an unknown place";
}
