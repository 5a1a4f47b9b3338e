/* The guest memory bus: RAM, scratchpad, BIOS ROM and their mirrors, the loads and stores with
 * their timing and slow paths, and the routing of device registers (mmio_routing.cpp, the only
 * file here that calls the devices). Everything else here may call timing and exec only. */
#ifndef PSX_CORE_BUS_H
#define PSX_CORE_BUS_H

#include "core/bus/memory.h"      /* the memory map, loads, stores, the code-guard hooks */
#include "core/bus/slow_paths.h"  /* the slow-path word: one bit per switch off the plain path */
#include "core/bus/bus_master.h"  /* a DMA transfer holding the bus */

#endif
