# Runs the reader fuzzer for SECONDS seconds on a private copy of the seeds.
string(RANDOM LENGTH 8 tag)
set(run ${WORK}/${tag})
file(MAKE_DIRECTORY ${run}/corpus ${run}/artifacts)
# pydicom's files, and hostile files of the reader's own tests that it refuses
# or reads in part (tests/dataset/hostile_read_fixtures.py)
file(GLOB seeds ${SEEDS}/*.dcm ${SEEDS}/dicomdirtests/DICOMDIR* ${CMAKE_CURRENT_LIST_DIR}/seeds/*.dcm)
file(COPY ${seeds} DESTINATION ${run}/corpus)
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
