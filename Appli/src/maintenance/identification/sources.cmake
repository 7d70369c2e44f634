target_sources(Appli PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/AgentDeviceLinks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AgentRightsLoadLinks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AgentTimerLinks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CMaintenanceAgentRights.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CMaintenanceDegradedLogon.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CMaintenanceRights.cpp
  ${CMAKE_CURRENT_LIST_DIR}/InterventionLockLinks.cpp
)
target_sources(kiv_maintenance_units PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/AgentInactivity.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AgentLogon.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AgentRights.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AgentRightsLoad.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Crc16Xmodem.cpp
  ${CMAKE_CURRENT_LIST_DIR}/InterventionLocks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ServedAgent.cpp
)
