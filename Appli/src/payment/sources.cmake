target_sources(Appli PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/AddValuePaymentScreens.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CAddValueRororoduzPayment.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CAddValueRororoduzPaymentSettlement.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CPayment.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CRororoduzPayment.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CRororoduzPaymentAcceptance.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CRororoduzPaymentSettlement.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CashPaymentAlarms.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CashPaymentCore.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CashPaymentScreens.cpp
  ${CMAKE_CURRENT_LIST_DIR}/InsertionSafeguard.cpp
)
