target_sources(Appli PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/SaleJournal.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SaleJournalContextFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SaleRecovery.cpp
)
