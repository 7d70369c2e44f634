/* An add-value library stand-in whose only content is its stamped file version. */
int qmv_stamped_marker(void) { return 1; }
