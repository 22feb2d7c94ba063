#pragma once
// Which recorder a command acts on: --recorder's number, product id or address.
#include <optional>
#include <string>
#include <vector>

class TDiscRecorder;

// Makes the recorder `name` names current (by its number in the list, its product id,
// or its address as the list shows it or spelled otherwise: relative, through a link),
// the first one when there is no name; answers its device number. Raises
// TDiscRecorderException when there is none, TUsageError for a name that fits none, and
// for a product id that fits several (two drives of one model), naming each.
int ChooseRecorder(TDiscRecorder& recorder, const std::optional<std::string>& name, const std::string& command);

// The recorders names name, in their order, as device numbers; none is made current.
// Raises as ChooseRecorder does, and TUsageError when two names fit the same recorder.
std::vector<int> ChooseRecorders(TDiscRecorder& recorder, const std::vector<std::string>& names,
                                 const std::string& command);
