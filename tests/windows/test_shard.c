/* A library for the Windows platform test: two exports the loader must find. */
__declspec(dllexport) int psx_test_shard_answer(int x) { return x * 3 + 1; }
__declspec(dllexport) const char* psx_test_shard_name(void) { return "test shard"; }
