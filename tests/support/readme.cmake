# SPDX-License-Identifier: BSL-1.0

# README.md's sections and the fenced blocks in them, for the tests and the
# builds that take what the README says as it says it. A fence is a line of
# ``` and its language, indented or not; a line that starts with # inside a
# block (a shell comment) is no heading.

file(READ ${CMAKE_CURRENT_LIST_DIR}/../../README.md readme)

# readme_pop_line(TEXT LINE): moves the first line of the variable TEXT into
# the variable LINE.
function(readme_pop_line text line)
  string(FIND "${${text}}" "\n" end)
  if(end EQUAL -1)
    set(${line} "${${text}}" PARENT_SCOPE)
    set(${text} "" PARENT_SCOPE)
  else()
    string(SUBSTRING "${${text}}" 0 ${end} first)
    math(EXPR end "${end} + 1")
    string(SUBSTRING "${${text}}" ${end} -1 rest)
    set(${line} "${first}" PARENT_SCOPE)
    set(${text} "${rest}" PARENT_SCOPE)
  endif()
endfunction()

# readme_fence(LINE): for a walk over README.md's lines, follows the fenced
# blocks in the caller's variables: fence (the line the variable LINE holds
# is a fence), fenced (it lies inside a block, or opens one), and the open
# block's language and indent (its fence's indentation).
function(readme_fence line_variable)
  set(fence OFF PARENT_SCOPE)
  if(${line_variable} MATCHES "^( *)```(.*)$")
    set(fence ON PARENT_SCOPE)
    if(fenced)
      set(fenced OFF PARENT_SCOPE)
    else()
      set(fenced ON PARENT_SCOPE)
      set(indent "${CMAKE_MATCH_1}" PARENT_SCOPE)
      set(language "${CMAKE_MATCH_2}" PARENT_SCOPE)
    endif()
  endif()
endfunction()

# readme_section(OUT HEADING): README.md's section HEADING (a regular
# expression for the whole heading line), its heading line and every line up
# to the next heading of its level or above.
function(readme_section out heading)
  string(REGEX MATCH "^#+" level "${heading}")
  string(LENGTH "${level}" level)
  if(NOT readme MATCHES "\n(${heading})\n(.*)")
    message(FATAL_ERROR "README.md: no section ${heading}")
  endif()
  set(section "${CMAKE_MATCH_1}\n")
  set(rest "${CMAKE_MATCH_2}")
  set(fenced OFF)
  while(NOT rest STREQUAL "")
    readme_pop_line(rest line)
    readme_fence(line)
    if(NOT fenced AND line MATCHES "^(#+) ")
      string(LENGTH "${CMAKE_MATCH_1}" line_level)
      if(line_level LESS_EQUAL level)
        break()
      endif()
    endif()
    string(APPEND section "${line}\n")
  endwhile()
  set(${out} "${section}" PARENT_SCOPE)
endfunction()

# readme_blocks(OUT HEADING LANGUAGE): the text of the fenced blocks of
# section HEADING whose fence names LANGUAGE (sh, c++, or empty for none),
# without the fence's indentation, one after the other: a script where they
# are shell lines.
function(readme_blocks out heading wanted)
  readme_section(rest "${heading}")
  set(text "")
  set(fenced OFF)
  while(NOT rest STREQUAL "")
    readme_pop_line(rest line)
    readme_fence(line)
    if(fenced AND NOT fence AND language STREQUAL wanted)
      string(FIND "${line}" "${indent}" at)
      if(at EQUAL 0)
        string(LENGTH "${indent}" length)
        string(SUBSTRING "${line}" ${length} -1 line)
      endif()
      string(APPEND text "${line}\n")
    endif()
  endwhile()
  if(text STREQUAL "")
    message(FATAL_ERROR "README.md: no block of '${wanted}' under ${heading}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# readme_lines(OUT HEADING PATTERN): the lines of the shell blocks of
# section HEADING that start with PATTERN (a regular expression), without
# their comments.
function(readme_lines out heading pattern)
  readme_blocks(blocks "${heading}" sh)
  string(REGEX MATCHALL "(^|\n)${pattern}[^\n]*" lines "${blocks}")
  list(TRANSFORM lines REPLACE " +#.*$" "")
  list(TRANSFORM lines STRIP)
  if(NOT lines)
    message(FATAL_ERROR "README.md: no line ${pattern} under ${heading}")
  endif()
  set(${out} ${lines} PARENT_SCOPE)
endfunction()
