# Runs FUZZER for SECONDS seconds on a private copy of the seeds: SEEDS holds folders
# (all their files) and file patterns, separated by "|".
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
execute_process(
  COMMAND ${FUZZER} -max_total_time=${SECONDS} -rss_limit_mb=2048 -malloc_limit_mb=1024
          -timeout=10 -max_len=262144 -print_final_stats=1
          -artifact_prefix=${run}/artifacts/ ${run}/corpus
  RESULT_VARIABLE rc)
file(GLOB crashes ${run}/artifacts/*)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "fuzzer failed (${rc}); inputs kept in ${run}/artifacts: ${crashes}")
endif()
file(REMOVE_RECURSE ${run})
