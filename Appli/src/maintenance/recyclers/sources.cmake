target_sources(Appli PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/CMaintenanceChangeModule.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CMaintenanceRecyclers.cpp
)
target_sources(kiv_maintenance_units PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ChangeModule.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RecyclerReplenishment.cpp
)
