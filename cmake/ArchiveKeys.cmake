# The archive header key, its mask and the block scramble byte.
# Archives open only in builds that use the same three values.
set(KANDORIX_HEADER_KEY "4B-61-6E-64-6F-72-69-78-2D-44-50-46-2D-6B-65-79"
    CACHE STRING "16 bytes of the archive header key, as hex pairs joined by '-'")
set(KANDORIX_HEADER_MASK "0x5A" CACHE STRING "byte mask applied to the header key")
set(KANDORIX_SCRAMBLE_BYTE "0xA5" CACHE STRING "byte that scrambles mode-2 blocks")

string(REPLACE "-" ", 0x" _kdx_key "0x${KANDORIX_HEADER_KEY}")
configure_file(${CMAKE_SOURCE_DIR}/cmake/ArchiveKeys.h.in
               ${CMAKE_BINARY_DIR}/generated/ArchiveKeys.h @ONLY)
