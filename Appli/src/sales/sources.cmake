target_sources(Appli PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/CFareProduct.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CFareTicket.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CSalesAutomaton.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CSalesAutomatonEntries.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CSalesAutomatonHandlers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CSalesAutomatonScreens.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EventHoldQueue.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FareTicketSlot.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SaleCore.cpp
)
