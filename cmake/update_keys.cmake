# Public keys of the update check, built into kadro_rules from a small key
# file read at configure time. The file holds public coordinates only: each
# line is `<key id> <X> <Y>`, X and Y as 64 hex digits (big-endian); `#` starts
# a comment. Anything else in the file stops the configuration, so a private
# key can never reach the library through it.
#
#   -DKADRO_OTA_KEY_FILE=<path>  the key file (default: the development keys)
#   -DKADRO_RELEASE=ON           a release build: refuses the development keys

set(KADRO_OTA_DEV_KEY_FILE "${CMAKE_SOURCE_DIR}/keys/development.keys")
set(KADRO_OTA_KEY_FILE "${KADRO_OTA_DEV_KEY_FILE}" CACHE FILEPATH
    "Public keys of the update check (key id, X, Y per line)")
option(KADRO_RELEASE "Release build: the update keys must not be the development keys" OFF)

# The key ids, in table order; a key file names exactly these, in this order.
set(KADRO_OTA_KEY_IDS kadro-ota-1 kadro-ota-2)

# Reads `file` into `<prefix>_X_<i>` / `<prefix>_Y_<i>` (lower-case hex), i = 0, 1.
function(kadro_read_ota_keys file prefix)
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "Update key file not found: ${file}")
  endif()
  file(STRINGS "${file}" lines)
  set(index 0)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "#.*$" "" line "${line}")
    string(STRIP "${line}" line)
    if(line STREQUAL "")
      continue()
    endif()
    if(NOT line MATCHES "^([^ \t]+)[ \t]+([0-9a-fA-F]+)[ \t]+([0-9a-fA-F]+)$")
      message(FATAL_ERROR "Update key file ${file}: expected `<key id> <X hex> <Y hex>`, got: ${line}")
    endif()
    set(id "${CMAKE_MATCH_1}")
    set(x "${CMAKE_MATCH_2}")
    set(y "${CMAKE_MATCH_3}")
    list(LENGTH KADRO_OTA_KEY_IDS count)
    if(NOT index LESS count)
      message(FATAL_ERROR "Update key file ${file}: more than ${count} keys")
    endif()
    list(GET KADRO_OTA_KEY_IDS ${index} expected_id)
    if(NOT id STREQUAL expected_id)
      message(FATAL_ERROR "Update key file ${file}: key ${index} must be \"${expected_id}\", got \"${id}\"")
    endif()
    string(LENGTH "${x}" x_len)
    string(LENGTH "${y}" y_len)
    if(NOT x_len EQUAL 64 OR NOT y_len EQUAL 64)
      message(FATAL_ERROR "Update key file ${file}: X and Y of \"${id}\" must be 64 hex digits each")
    endif()
    string(TOLOWER "${x}" x)
    string(TOLOWER "${y}" y)
    set(${prefix}_X_${index} "${x}" PARENT_SCOPE)
    set(${prefix}_Y_${index} "${y}" PARENT_SCOPE)
    math(EXPR index "${index} + 1")
  endforeach()
  list(LENGTH KADRO_OTA_KEY_IDS count)
  if(NOT index EQUAL count)
    message(FATAL_ERROR "Update key file ${file}: expected ${count} keys (${KADRO_OTA_KEY_IDS}), found ${index}")
  endif()
endfunction()

# "e5b1..." -> "0xe5, 0xb1, ..."
function(kadro_hex_to_bytes hex out)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1, " bytes "${hex}")
  string(STRIP "${bytes}" bytes)
  set(${out} "${bytes}" PARENT_SCOPE)
endfunction()

kadro_read_ota_keys("${KADRO_OTA_KEY_FILE}" KADRO_OTA)

# A release must not ship the development keys: refuse the default file, and
# any other file that repeats one of its coordinates.
if(KADRO_RELEASE)
  kadro_read_ota_keys("${KADRO_OTA_DEV_KEY_FILE}" KADRO_OTA_DEV)
  set(dev_coords ${KADRO_OTA_DEV_X_0} ${KADRO_OTA_DEV_Y_0} ${KADRO_OTA_DEV_X_1} ${KADRO_OTA_DEV_Y_1})
  foreach(coord ${KADRO_OTA_X_0} ${KADRO_OTA_Y_0} ${KADRO_OTA_X_1} ${KADRO_OTA_Y_1})
    if(coord IN_LIST dev_coords)
      message(FATAL_ERROR
        "KADRO_RELEASE is ON but the update key file (${KADRO_OTA_KEY_FILE}) holds the "
        "development keys, whose private halves are public. Pass the release public keys "
        "with -DKADRO_OTA_KEY_FILE=<path>.")
    endif()
  endforeach()
endif()

set(KADRO_OTA_TABLE "")
foreach(i 0 1)
  list(GET KADRO_OTA_KEY_IDS ${i} id)
  kadro_hex_to_bytes("${KADRO_OTA_X_${i}}" x_bytes)
  kadro_hex_to_bytes("${KADRO_OTA_Y_${i}}" y_bytes)
  string(APPEND KADRO_OTA_TABLE
    "    {\"${id}\",\n     {${x_bytes}},\n     {${y_bytes}}},\n")
endforeach()

# Written through configure_file so that an unchanged table keeps its time
# stamp and nothing is rebuilt.
set(table_tmp "${CMAKE_BINARY_DIR}/generated/update/ota_keys_table.inc.tmp")
file(WRITE "${table_tmp}"
"// Generated at configure time from ${KADRO_OTA_KEY_FILE}; do not edit.
// Rows of the key table: key id, X, Y (big-endian public coordinates).
${KADRO_OTA_TABLE}")
configure_file("${table_tmp}" "${CMAKE_BINARY_DIR}/generated/update/ota_keys_table.inc" COPYONLY)

# Re-run the configuration when the key file changes.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${KADRO_OTA_KEY_FILE}")
