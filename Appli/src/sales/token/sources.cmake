target_sources(Appli PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/CSalesOnTokenMedia.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CSalesOnTokenMediaDistribution.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CSalesOnTokenMediaEntries.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CSalesOnTokenMediaHandlers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CSalesOnTokenMediaScreens.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SelectionRecord.cpp
)
