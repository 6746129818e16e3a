/* ProbeCall calls a procedure the way a 32-bit Windows host calls an export, and reports how the
 * procedure left the stack and the registers that __stdcall requires it to keep.
 *
 *   int32_t ProbeCall(const void* procedure, uint32_t argument, uint32_t argument_count);
 *
 * Pushes `argument` when argument_count is 1 (nothing when 0), calls, and returns the bytes the
 * procedure left on the stack: 0 when it removed exactly its arguments, as __stdcall requires;
 * 4 when it left its one argument there, as a cdecl procedure does. `probe_registers_changed`
 * gets bit 0, 1, 2 or 3 when EBX, ESI, EDI or EBP came back changed. cdecl, 32-bit mingw (leading
 * underscore). */
        .text
        .globl  _ProbeCall
_ProbeCall:
        pushl   %ebp
        movl    %esp, %ebp
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        movl    %ebp, _probe_saved_ebp
        movl    8(%ebp), %eax
        movl    12(%ebp), %ecx
        movl    16(%ebp), %edx
        movl    $0x0EB10EB1, %ebx
        movl    $0x0E510E51, %esi
        movl    $0x0ED10ED1, %edi
        movl    %esp, _probe_saved_esp
        testl   %edx, %edx
        jz      1f
        pushl   %ecx
1:      call    *%eax
        movl    _probe_saved_esp, %edx
        subl    %esp, %edx
        xorl    %eax, %eax
        cmpl    $0x0EB10EB1, %ebx
        je      2f
        orl     $1, %eax
2:      cmpl    $0x0E510E51, %esi
        je      3f
        orl     $2, %eax
3:      cmpl    $0x0ED10ED1, %edi
        je      4f
        orl     $4, %eax
4:      cmpl    _probe_saved_ebp, %ebp
        je      5f
        orl     $8, %eax
        movl    _probe_saved_ebp, %ebp
5:      movl    %eax, _probe_registers_changed
        movl    %edx, %eax
        leal    -12(%ebp), %esp
        popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        ret

/* A procedure that breaks the rule on purpose: it returns with EBX changed. The probe's own
 * test calls it to show that the register check can fail. */
        .globl  _ClobbersEbx
_ClobbersEbx:
        movl    $0, %ebx
        ret     $4

        .bss
        .balign 4
_probe_saved_esp:
        .space  4
_probe_saved_ebp:
        .space  4
        .globl  _probe_registers_changed
_probe_registers_changed:
        .space  4
