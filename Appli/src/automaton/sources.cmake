target_sources(Appli PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/AutomatonTable.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AutomatonTimers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AutomatonTrace.cpp
)
