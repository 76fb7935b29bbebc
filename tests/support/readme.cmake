# SPDX-License-Identifier: BSL-1.0

# README.md's sections and the blocks in them, for the tests that run what
# the README says as it says it. Included with SOURCE_DIR the top of the
# sources.

file(READ ${SOURCE_DIR}/README.md readme)

# readme_section(OUT HEADING): README.md's section HEADING (a regular
# expression for the whole heading line), from a newline before the heading
# up to the next heading of its level or above. A line of a fenced block
# that starts with # (a shell comment) is no heading.
function(readme_section out heading)
  string(REGEX MATCH "^#+" level "${heading}")
  string(LENGTH "${level}" level)
  string(REGEX MATCH "\n${heading}\n(.*)" section "${readme}")
  if(NOT section)
    message(FATAL_ERROR "README.md: no section ${heading}")
  endif()
  set(rest "${CMAKE_MATCH_1}")
  string(REGEX MATCH "\n[^\n]*\n" section "${section}")
  set(fenced OFF)
  while(NOT rest STREQUAL "")
    string(FIND "${rest}" "\n" end)
    if(end EQUAL -1)
      set(line "${rest}")
      set(rest "")
    else()
      string(SUBSTRING "${rest}" 0 ${end} line)
      math(EXPR end "${end} + 1")
      string(SUBSTRING "${rest}" ${end} -1 rest)
    endif()
    if(line MATCHES "^```")
      if(fenced)
        set(fenced OFF)
      else()
        set(fenced ON)
      endif()
    elseif(NOT fenced AND line MATCHES "^(#+) ")
      string(LENGTH "${CMAKE_MATCH_1}" line_level)
      if(line_level LESS_EQUAL level)
        break()
      endif()
    endif()
    string(APPEND section "${line}\n")
  endwhile()
  set(${out} "${section}" PARENT_SCOPE)
endfunction()

# readme_blocks(OUT HEADING LANGUAGE): the fenced blocks of section HEADING
# marked LANGUAGE (a regular expression: sh, c\+\+), their text one after
# the other; a script where they are shell lines.
function(readme_blocks out heading language)
  readme_section(section "${heading}")
  string(REGEX MATCHALL "\n```${language}\n[^`]*```" blocks "${section}")
  if(NOT blocks)
    message(FATAL_ERROR "README.md: no ${language} block under ${heading}")
  endif()
  string(REGEX REPLACE "\n```${language}\n([^`]*)```;?" "\\1" text "${blocks}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# readme_lines(OUT HEADING PATTERN): the lines of the shell blocks of
# section HEADING that start with PATTERN, without their comments.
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
