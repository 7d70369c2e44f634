target_sources(Appli PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/CMaintenanceAutomaton_specific.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CMaintenanceBoxEvents.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CMaintenanceBoxInsertion.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CMaintenanceBoxScreens.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CMaintenanceContainerTags.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CMaintenanceHopperActions.cpp
)
target_sources(kiv_maintenance_units PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/BoxActionScreens.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BoxInsertionKeyIn.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BoxServiceScreens.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BoxStatusScreens.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ContainerTag.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HopperAction.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HopperConfirmation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HopperActionQueue.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TagSigner.cpp
)
