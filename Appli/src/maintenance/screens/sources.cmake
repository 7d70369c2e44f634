target_sources(Appli PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/CMaintenanceData.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CMaintenanceHistoryScreens.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CMaintenancePeripheralScreens.cpp
)
target_sources(kiv_maintenance_units PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/HistoryDataScreens.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PeripheralScreens.cpp
)
