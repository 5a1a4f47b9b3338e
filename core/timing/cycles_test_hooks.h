/* Test-only replacement of the devices the catch-up steps, so that a test can watch each step.
 * Production code never installs a table; the catch-up then calls the devices directly. */
#ifndef PSX_CORE_CYCLES_TEST_HOOKS_H
#define PSX_CORE_CYCLES_TEST_HOOKS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PsxCatchupDevices {
    uint32_t (*vblank_query)(void);            /* interrupts_cycles_to_vblank */
    void (*vblank_advance)(uint32_t n);        /* interrupts_advance_cycles */
    void (*vblank_service)(void);              /* interrupts_service_scheduled_events */
    uint32_t (*timers_query)(uint32_t mask);   /* timers_cycles_to_irq */
    void (*timers_advance)(uint32_t n);
    uint32_t (*cdrom_query)(uint32_t mask);
    void (*cdrom_advance)(uint32_t n);
    uint32_t (*dma_internal_query)(void);      /* dma_cycles_to_internal_event */
    uint32_t (*dma_irq_query)(uint32_t mask);  /* dma_cycles_to_irq */
    uint32_t (*dma_deliverable_query)(uint32_t mask);
    void (*dma_advance)(uint32_t n);
    uint32_t (*sio_query)(uint32_t mask);
    void (*sio_advance)(uint32_t n);
    uint32_t (*spu_query)(void);               /* psx_spu_sample_event_cycles_to_next */
    void (*spu_service)(void);                 /* psx_spu_sample_event_service */
} PsxCatchupDevices;

/* NULL restores the real devices. Every member must be set. */
void psx_cycles_set_test_devices(const PsxCatchupDevices* devices);

#ifdef __cplusplus
}
#endif

#endif
