// SPDX-License-Identifier: MIT
// The character type the program reads names in: how many bytes one
// character of a file name takes, for the pattern's wildcards.
#pragma once

namespace varendil {

/// Takes the character type from the environment (LC_CTYPE), or C.UTF-8
/// where the environment's is not UTF-8, so that the pattern's `?` matches
/// one character of a UTF-8 name. Numbers and messages keep the C locale.
/// Cannot fail: without C.UTF-8 the environment's character type stays.
void use_environment_character_type();

}  // namespace varendil
