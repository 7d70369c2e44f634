target_sources(Appli PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/AddValueReceiptLabels.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CTransactionInfo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CTransactionInfoAddValue.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CTransactionInfoBoxControl.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CTransactionInfoReceipt.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CTransactionInfoReport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UnusableTicketReport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UsageDataFile.cpp
)
