target_sources(Appli PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/CMaintenanceRecyclers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RecyclerReplenishment.cpp
)
