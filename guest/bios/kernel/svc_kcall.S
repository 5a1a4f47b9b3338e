/* Kernel calls of the pad and card services: t1 = function number, then the vector. */
    .set noreorder
    .text
#define KCALL(name, vec, num) \
    .globl name; .ent name; name: li $t0, vec; jr $t0; li $t1, num; .end name

KCALL(svc_deliver_event, 0xB0, 0x07)
KCALL(svc_return_from_exception, 0xB0, 0x17)
KCALL(svc_enq_int, 0xC0, 0x02)
KCALL(svc_deq_int, 0xC0, 0x03)
