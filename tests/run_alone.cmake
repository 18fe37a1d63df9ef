# Read by CTest after the discovered tests: tests that start processes named
# like the product, or end every such process on the machine, run with no
# other test beside them. Side by side, one's process step would end the
# other's "Pelmo…" processes (every automatic check has a process step).
set_tests_properties(PidReal.EndsARunningPelmoProcessAndSparesTheTest PROPERTIES RUN_SERIAL TRUE)
if(PELMO_E2E_TESTS)
  set_tests_properties(ToolRun.PidEndsAPelmoProcessAndSparesTheToolWhateverItsName PROPERTIES RUN_SERIAL TRUE)
endif()
