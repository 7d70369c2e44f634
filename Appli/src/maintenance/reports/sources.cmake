target_sources(Appli PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/EquipmentEventReports.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MaintenanceEventSource.cpp
)
