target_sources(Appli PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/AutomatonTable.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AutomatonTimers.cpp
)
target_sources(kiv_automaton_trace PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/AutomatonTrace.cpp
)
