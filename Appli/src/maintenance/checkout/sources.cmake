target_sources(Appli PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/CMaintenanceCheckout.cpp
)
target_sources(kiv_maintenance_units PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/CheckoutQueue.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CheckoutScreens.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CoinDump.cpp
)
