# Guest program driving the ordering-table path (channel 6 then channel 2) under the interpreter.
psx_add_test(devices_dma_guest SOURCES ${CMAKE_CURRENT_LIST_DIR}/dma_guest_systest.cpp DEPENDS dma_ot_guest)
target_compile_definitions(devices_dma_guest PRIVATE
  PSX_DMA_OT_EXE="${CMAKE_BINARY_DIR}/guest/dma_tests/dma_ot_guest.exe"
  PSX_DMA_OT_MAP="${CMAKE_BINARY_DIR}/guest/dma_tests/dma_ot_guest.map.txt")
