// Returns 0 on each call and touches no other state.
int kzTmp() { return 0; }
