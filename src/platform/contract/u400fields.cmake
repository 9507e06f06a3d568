# Writes the field table of U400.dbf as a C++ header from db/u400_fields.csv, the list the
# template is made from, so the code and the template cannot disagree on a field.
#   cmake -DCSV=<u400_fields.csv> -DOUT=<header> -P u400fields.cmake
file(STRINGS "${CSV}" lines ENCODING UTF-8)
set(rows "")
foreach(line IN LISTS lines)
  string(STRIP "${line}" line)
  if(line STREQUAL "" OR line MATCHES "^#")
    continue()
  endif()
  string(REPLACE "," ";" cells "${line}")
  list(LENGTH cells count)
  if(count LESS 4)
    message(FATAL_ERROR "${CSV}: line \"${line}\" needs name,type,length,decimals")
  endif()
  list(GET cells 0 name)
  list(GET cells 1 type)
  list(GET cells 2 length)
  list(GET cells 3 decimals)
  string(LENGTH "${name}" nameLength)
  if(NOT name MATCHES "^[A-Z][A-Z0-9_]*$" OR nameLength GREATER 10
     OR NOT type MATCHES "^[CNDLF]$" OR NOT length MATCHES "^[0-9]+$" OR NOT decimals MATCHES "^[0-9]+$")
    message(FATAL_ERROR "${CSV}: line \"${line}\" is not a dBase field (name of up to 10 characters, "
                        "type C/N/D/L/F, length, decimals)")
  endif()
  string(APPEND rows "    {\"${name}\", '${type}', ${length}, ${decimals}},\n")
endforeach()
string(CONCAT text
  "// Generated from db/u400_fields.csv when it changes; edit the CSV, not this file.\n"
  "#pragma once\n\n#include \"platform/contract/exchangefields.h\"\n\n"
  "namespace xpl::generated {\n\n"
  "inline constexpr ExchangeField u400FieldTable[] = {\n${rows}};\n\n"
  "} // namespace xpl::generated\n")
# Rewritten only when it changes, so a touched CSV rebuilds no more than it must.
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
  if(old STREQUAL text)
    return()
  endif()
endif()
file(WRITE "${OUT}" "${text}")
