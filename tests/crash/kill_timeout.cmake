# Read by CTest after the discovered tests are defined: the kill loop gets a longer limit.
if(COMMAND set_tests_properties)
  set_tests_properties(KillTest.RandomKillsOfAutoplayRunsLeaveASoundStoreAndAStartingGame
    PROPERTIES TIMEOUT 900)
endif()
