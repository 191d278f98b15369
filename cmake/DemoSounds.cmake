# Makes a sound file for every word the demo run plays, with espeak-ng: the two forms of every
# test item, every filler, and the words the scripts themselves play. Run as a script:
#   cmake -DESPEAK=... -DOUT_DIR=... -DTESTITEMS=... -DFILLERS=... -DSCRIPT_WORDS=... -DSTAMP=...
#         -P DemoSounds.cmake
# The lists are read as the program reads them: fields split at TAB, lines ending in LF or CR LF.
# The bytes of a word are its file name, so a word is never reshaped on the way.

# The scripts' words, as scripts/ScriptWords.h (SCRIPT_WORDS) gives each with its role:
# {"word", "role"}.
file(READ "${SCRIPT_WORDS}" script_words)
string(REGEX MATCHALL "{\"[^\"\\]+\"," script_words "${script_words}")
set(VELTRAN_FIXED_WORDS)
foreach(entry IN LISTS script_words)
  string(REGEX REPLACE "^{\"(.*)\",$" "\\1" word "${entry}")
  list(APPEND VELTRAN_FIXED_WORDS "${word}")
endforeach()
if(NOT VELTRAN_FIXED_WORDS)
  message(FATAL_ERROR "${SCRIPT_WORDS} names none of the scripts' words")
endif()

set(VELTRAN_WORD_TEXT "${OUT_DIR}/.word.txt")

# Makes the word's sound file. The word goes to espeak-ng as a text file, never on its command
# line, so that a word that begins with "-" is spoken, not taken as an option. -b 2: the lists are
# 8-bit text. A word the program would not play (one that names a path) gets no sound either.
function(veltran_speak word)
  if(word STREQUAL "" OR word MATCHES "[/\\]" OR word STREQUAL "." OR word STREQUAL "..")
    return()
  endif()
  file(WRITE "${VELTRAN_WORD_TEXT}" "${word}")
  execute_process(COMMAND "${ESPEAK}" -b 2 -w "${OUT_DIR}/${word}.wav" -f "${VELTRAN_WORD_TEXT}"
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "espeak-ng could not make the sound of \"${word}\"")
  endif()
endfunction()

# Speaks the first COUNT fields of every line of the file. The file is walked by position and
# every word is spoken as soon as it is found, never kept in a CMake list, so that no ";" or "["
# in a word can split or join words.
function(veltran_speak_list path count)
  file(READ "${path}" rest)
  while(NOT rest STREQUAL "")
    string(FIND "${rest}" "\n" end)
    if(end EQUAL -1)
      set(line "${rest}")
      set(rest "")
    else()
      string(SUBSTRING "${rest}" 0 ${end} line)
      math(EXPR next "${end} + 1")
      string(SUBSTRING "${rest}" ${next} -1 rest)
    endif()
    string(REGEX REPLACE "\r$" "" line "${line}")
    foreach(field RANGE 1 ${count})
      string(FIND "${line}" "\t" tab)
      if(tab EQUAL -1)
        set(word "${line}")
        set(line "")
      else()
        string(SUBSTRING "${line}" 0 ${tab} word)
        math(EXPR next "${tab} + 1")
        string(SUBSTRING "${line}" ${next} -1 line)
      endif()
      veltran_speak("${word}")
    endforeach()
  endwhile()
endfunction()

file(MAKE_DIRECTORY "${OUT_DIR}")
foreach(word IN LISTS VELTRAN_FIXED_WORDS)
  veltran_speak("${word}")
endforeach()
veltran_speak_list("${TESTITEMS}" 2)
veltran_speak_list("${FILLERS}" 1)
file(REMOVE "${VELTRAN_WORD_TEXT}")
file(TOUCH "${STAMP}")
