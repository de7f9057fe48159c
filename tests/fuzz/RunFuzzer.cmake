# Runs FUZZER for SECONDS seconds on a private copy of the seeds: SEEDS holds folders
# (all their files) and file patterns, separated by "|"; SEED, when given, is libFuzzer's
# seed. A failure prints the seed, the fuzzer's last lines and every input it kept.
string(RANDOM LENGTH 8 tag)
set(run ${WORK}/${tag})
file(MAKE_DIRECTORY ${run}/corpus ${run}/artifacts)
string(REPLACE "|" ";" seed_list "${SEEDS}")
foreach(seed ${seed_list})
  if(IS_DIRECTORY ${seed})
    file(GLOB files LIST_DIRECTORIES false ${seed}/*)
  else()
    file(GLOB files LIST_DIRECTORIES false ${seed})
  endif()
  if(files)
    file(COPY ${files} DESTINATION ${run}/corpus)
  endif()
endforeach()
# libFuzzer takes its seed from the clock unless given one: this run's seed is chosen here
# (or given as -DSEED=N to replay a run) and printed with a failure
if(NOT SEED)
  string(RANDOM LENGTH 9 ALPHABET 0123456789 digits)
  math(EXPR SEED "1${digits} % 4000000000 + 1")
endif()
execute_process(
  COMMAND ${FUZZER} -seed=${SEED} -max_total_time=${SECONDS} -rss_limit_mb=2048 -malloc_limit_mb=1024
          -timeout=10 -max_len=262144 -print_final_stats=1
          -artifact_prefix=${run}/artifacts/ ${run}/corpus
  OUTPUT_FILE ${run}/log ERROR_FILE ${run}/log
  RESULT_VARIABLE rc)
file(GLOB crashes ${run}/artifacts/*)
if(NOT rc EQUAL 0)
  # what the fuzzer said last (its report of the failure) and each input it kept, whole, so
  # that the failure can be replayed from this output alone
  file(STRINGS ${run}/log lines)
  list(LENGTH lines count)
  math(EXPR from "${count} - 80")
  if(from LESS 0)
    set(from 0)
  endif()
  list(SUBLIST lines ${from} -1 tail)
  string(REPLACE ";" "\n" tail "${tail}")
  message("${tail}")
  foreach(crash ${crashes})
    file(SIZE ${crash} size)
    file(READ ${crash} hex HEX)
    string(REGEX REPLACE "(................................................................................................................................)" "\\1\n" hex "${hex}")
    message("input ${crash}, ${size} bytes in hexadecimal (xxd -r -p turns it back):\n${hex}")
  endforeach()
  message(FATAL_ERROR "fuzzer failed (${rc}) with -seed=${SEED}; inputs kept in ${run}/artifacts: ${crashes}\n"
          "replay the run: cmake -DFUZZER=${FUZZER} -DSEEDS=\"${SEEDS}\" -DWORK=${WORK} -DSECONDS=${SECONDS} "
          "-DSEED=${SEED} -P ${CMAKE_CURRENT_LIST_FILE}; an input alone: ${FUZZER} INPUT")
endif()
file(REMOVE_RECURSE ${run})
