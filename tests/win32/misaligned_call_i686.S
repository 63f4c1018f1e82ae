/* Calls a stdcall function with ESP at a chosen offset from a 16-byte boundary and records what the callee
   left behind: EAX, the callee-saved registers (loaded with known values before the call), ESP after the
   return, the x87 control word and MXCSR before and after.

   void zoxtestCallMisaligned(MisalignedCall *call)          (cdecl)

   MisalignedCall (all 32-bit words):
     0 fn            4 nargs (at most 16)    8 misalign (ESP mod 16 at the call instruction: 0, 4, 8, 12)
    12 args[16]
    76 eax          80 ebx    84 esi    88 edi    92 ebp    96 esp after return    100 esp expected
   104 mxcsr before 108 mxcsr after   112 x87 control word before   116 x87 control word after

   Calls nest (a callee may call back into this thunk from a callback): each call keeps its own save area on
   the stack and links it to the previous one through zoxtestCallChain, so that the save area can be found
   again after the call when every callee-saved register holds a test value. One thread only. */

    .text
    .globl _zoxtestCallMisaligned
    .globl _zoxtestCallChain

_zoxtestCallMisaligned:
    pushl   %ebp
    movl    %esp, %ebp
    pushl   %ebx
    pushl   %esi
    pushl   %edi
    movl    8(%ebp), %ecx           /* the call record */
    /* ESP at the call: below everything in use, rounded down to 16, plus the chosen offset. */
    leal    -160(%esp), %eax
    andl    $-16, %eax
    addl    8(%ecx), %eax
    movl    4(%ecx), %edx
    leal    (%eax,%edx,4), %esi     /* save area S, just above the arguments */
    movl    %ecx, 0(%esi)
    movl    %ebp, 4(%esi)
    movl    _zoxtestCallChain, %ebx
    movl    %ebx, 8(%esi)
    movl    %esi, _zoxtestCallChain
    movl    %esi, %esp
1:  testl   %edx, %edx
    jz      2f
    decl    %edx
    pushl   12(%ecx,%edx,4)
    jmp     1b
2:  movl    $0, 112(%ecx)
    fnstcw  112(%ecx)
    stmxcsr 104(%ecx)
    movl    0(%ecx), %eax
    movl    $0x5EB1B1B1, %ebx
    movl    $0x5E515151, %esi
    movl    $0x5ED1D1D1, %edi
    movl    $0x5EBEBEBE, %ebp
    call    *%eax
    movl    %esp, %edx
    movl    _zoxtestCallChain, %ecx
    movl    0(%ecx), %ecx           /* the call record again */
    movl    %eax, 76(%ecx)
    movl    %ebx, 80(%ecx)
    movl    %esi, 84(%ecx)
    movl    %edi, 88(%ecx)
    movl    %ebp, 92(%ecx)
    movl    %edx, 96(%ecx)
    movl    $0, 116(%ecx)
    fnstcw  116(%ecx)
    stmxcsr 108(%ecx)
    movl    _zoxtestCallChain, %edx
    movl    %edx, 100(%ecx)
    movl    8(%edx), %eax
    movl    %eax, _zoxtestCallChain
    movl    4(%edx), %ebp
    leal    -12(%ebp), %esp
    popl    %edi
    popl    %esi
    popl    %ebx
    popl    %ebp
    ret

    .data
    .balign 4
_zoxtestCallChain:
    .long   0
