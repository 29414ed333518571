// Game controllers and raw joysticks: plugging in and out with the four
// player slots, the raw joystick path for devices the controller
// configuration screen sets up, per-tick polling into key states and stick
// values, and the script-callable controller operations. Simulation thread.
#pragma once

#include <SDL.h>

#include <string>

#include "engine/input/input_bridge.hpp"
#include "engine/input/input_state.hpp"

// controller.config_ui: below 0 no raw joysticks, 0 raw only for devices SDL
// does not know as controllers, 1 and above every device goes raw.
int input_config_ui();

void input_raw_joystick_added(InputBridge* bridge, int device_index, int config_ui);
void input_raw_joystick_removed(InputBridge* bridge, SDL_JoystickID jid);
void input_controller_added(InputState* state, InputBridge* bridge, int device_index, int config_ui);
void input_controller_removed(InputState* state, InputBridge* bridge, SDL_JoystickID jid);

// Opens the controller at device_index and gives it the first free player
// slot (controller_one_connected ...); logs and closes it when all are taken.
void input_controller_open_and_assign(InputState* state, InputBridge* bridge, int device_index);

// Delivers the states the previous poll produced (controller_key_down ...).
void input_deliver_controller_keys(InputState* state, InputBridge* bridge);
// Reads the four players' controllers into key states and stick values.
void input_poll_controllers(InputState* state);
// The sixteen stick values, then the three fixed VR poses.
void input_deliver_analogs_and_poses(const InputState* state, InputBridge* bridge);

// Script-callable operations.
// Closes a raw joystick; never one that backs a player's gamepad.
void input_close_raw_joystick(SDL_JoystickID jid);
void input_convert_raw_joystick(InputState* state, InputBridge* bridge, SDL_JoystickID jid);

// A device name as it may enter a mapping line or reach the script layer:
// control bytes and commas (the mapping format's separator) become blanks,
// and it is cut to at most 64 bytes without splitting a UTF-8 sequence.
std::string input_clean_device_name(const std::string& name);
// Makes a mapping line safe to store: control bytes become blanks (a line
// break would add lines of its own to the file), the name field is cleaned.
std::string input_clean_mapping_line(const std::string& line);
// Gives SDL the mapping and, only when SDL accepted it, appends it with
// "\r\n" to user_controller_mappings.txt in directory. False (with the
// reason logged) when SDL refused it or the file could not be written.
bool input_add_controller_mapping(const std::string& directory, const std::string& line);

// Closes the player slots' controllers (shutdown).
void input_close_controllers(InputState* state);
