target_sources(Appli PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/AddValueSaleLink.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CashPaymentApplicationLink.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MmiScreens.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PaymentApplicationLink.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SalesApplicationLink.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TokenSaleApplicationLink.cpp
)
