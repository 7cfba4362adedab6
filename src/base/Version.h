#pragma once

// The program's version, from the project's one declaration in CMakeLists.txt; presets saved
// by this build carry it.
inline constexpr const char* applicationVersion = TAMBERLO_VERSION;
