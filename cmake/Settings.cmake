# Build settings come from manifest/settings.json; any key can be overridden at configure time
# with -DKOLVANE_SETTING_<key>=<value>. The result is a generated header, kolvane_settings.h;
# KOLVANE_SETTING_KEYS lists the keys for the rest of the build.
set(KOLVANE_SETTINGS_FILE ${CMAKE_SOURCE_DIR}/manifest/settings.json)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${KOLVANE_SETTINGS_FILE})
file(READ ${KOLVANE_SETTINGS_FILE} _settings_json)
string(JSON _count LENGTH "${_settings_json}")
math(EXPR _last "${_count} - 1")
set(_body "")
set(KOLVANE_SETTING_KEYS "")
foreach(_i RANGE ${_last})
  string(JSON _key MEMBER "${_settings_json}" ${_i})
  if(_key STREQUAL "comment")
    continue()
  endif()
  list(APPEND KOLVANE_SETTING_KEYS ${_key})
  string(JSON _type TYPE "${_settings_json}" ${_key})
  if(_type STREQUAL "ARRAY")
    string(JSON _n LENGTH "${_settings_json}" ${_key})
    set(_items "")
    if(_n GREATER 0)
      math(EXPR _nl "${_n} - 1")
      foreach(_j RANGE ${_nl})
        string(JSON _v GET "${_settings_json}" ${_key} ${_j})
        string(APPEND _items "\"${_v}\", ")
      endforeach()
    endif()
    string(APPEND _body "inline constexpr const char* ${_key}[] = {${_items}};\n")
  else()
    string(JSON _value GET "${_settings_json}" ${_key})
    if(DEFINED KOLVANE_SETTING_${_key})
      set(_value "${KOLVANE_SETTING_${_key}}")
    endif()
    set(KOLVANE_SETTING_VALUE_${_key} "${_value}")
    string(APPEND _body "inline constexpr std::string_view ${_key} = \"${_value}\";\n")
  endif()
endforeach()
set(KOLVANE_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
file(CONFIGURE OUTPUT ${KOLVANE_GENERATED_DIR}/kolvane_settings.h CONTENT
"// Generated from manifest/settings.json; do not edit.
#pragma once
#include <string_view>
namespace kolvane::settings {
${_body}}  // namespace kolvane::settings
")
