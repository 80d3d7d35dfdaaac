# The archive header key, its mask and the block scramble byte.
# Archives open only in builds that use the same three values.
set(KANDORIX_HEADER_KEY "4B-61-6E-64-6F-72-69-78-2D-44-50-46-2D-6B-65-79"
    CACHE STRING "16 bytes of the archive header key, as hex pairs joined by '-'")
set(KANDORIX_HEADER_MASK "0x5A" CACHE STRING "byte mask applied to the header key")
set(KANDORIX_SCRAMBLE_BYTE "0xA5" CACHE STRING "byte that scrambles mode-2 blocks")

# The library's data holds the key masked; it is unmasked only while the
# cipher schedules are built.
string(REPLACE "-" ";" _kdx_pairs "${KANDORIX_HEADER_KEY}")
list(LENGTH _kdx_pairs _kdx_count)
if(NOT _kdx_count EQUAL 16)
  message(FATAL_ERROR "KANDORIX_HEADER_KEY needs 16 hex pairs, got ${_kdx_count}")
endif()
foreach(_kdx_value IN ITEMS "${KANDORIX_HEADER_MASK}" "${KANDORIX_SCRAMBLE_BYTE}")
  if(NOT _kdx_value MATCHES "^0[xX][0-9a-fA-F][0-9a-fA-F]?$")
    message(FATAL_ERROR "archive key byte '${_kdx_value}' must be written 0xNN")
  endif()
endforeach()
set(_kdx_masked "")
foreach(_kdx_pair IN LISTS _kdx_pairs)
  if(NOT _kdx_pair MATCHES "^[0-9a-fA-F][0-9a-fA-F]$")
    message(FATAL_ERROR "KANDORIX_HEADER_KEY: '${_kdx_pair}' is not a hex pair")
  endif()
  math(EXPR _kdx_byte "0x${_kdx_pair} ^ ${KANDORIX_HEADER_MASK}" OUTPUT_FORMAT HEXADECIMAL)
  list(APPEND _kdx_masked "${_kdx_byte}")
endforeach()
string(REPLACE ";" ", " _kdx_key_masked "${_kdx_masked}")
configure_file(${CMAKE_SOURCE_DIR}/cmake/ArchiveKeys.h.in
               ${CMAKE_BINARY_DIR}/generated/ArchiveKeys.h @ONLY)
