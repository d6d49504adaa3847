; PORTTALK.COM: a DOS program of the end-to-end tests that uses COM1 as a
; BBS host would, straight through the UART: it sets 9600 bits per second,
; 8 data bits, no parity, 1 stop bit, DTR and RTS; sends its command tail
; and CR LF to the line; then writes every byte it receives to standard
; output until a "Z" comes (not written) or 60 seconds pass (errorlevel 1).
; Nothing received before it starts is dropped: a byte the emulator took
; from the line earlier shows in the output.
;
;   PORTTALK TEXT > FILE
;
; Assemble: nasm -f bin -o PORTTALK.COM porttalk.asm

        cpu     8086
        org     100h

COM1            equ 3F8h
BOUND_TICKS     equ 1092                ; 60 seconds

start:
        cld
        mov     dx, COM1 + 3            ; line control: divisor latch
        mov     al, 83h
        out     dx, al
        mov     dx, COM1
        mov     al, 12                  ; 115200 / 12 = 9600
        out     dx, al
        inc     dx
        xor     al, al
        out     dx, al
        mov     dx, COM1 + 3            ; 8N1
        mov     al, 03h
        out     dx, al
        mov     dx, COM1 + 4            ; DTR, RTS
        mov     al, 03h
        out     dx, al

        mov     si, 81h                 ; the command tail after its blank
.skip:
        lodsb
        cmp     al, ' '
        je      .skip
        dec     si
.send:
        lodsb
        cmp     al, 13
        je      .line_end
        call    send_byte
        jmp     .send
.line_end:
        mov     al, 13
        call    send_byte
        mov     al, 10
        call    send_byte

        call    read_ticks
        mov     [started], ax
.receive:
        mov     dx, COM1 + 5
        in      al, dx
        test    al, 1                   ; a byte waits
        jnz     .got
        call    read_ticks
        sub     ax, [started]
        cmp     ax, BOUND_TICKS
        jae     .timeout
        jmp     .receive                ; polled, so no byte waits a tick
.got:
        mov     dx, COM1
        in      al, dx
        cmp     al, 'Z'
        je      .done
        mov     [byte_out], al
        mov     ah, 40h                 ; to standard output, as it is
        mov     bx, 1
        mov     cx, 1
        mov     dx, byte_out
        int     21h
        jmp     .receive
.done:
        mov     ax, 4C00h
        int     21h
.timeout:
        mov     ax, 4C01h
        int     21h

send_byte:
        mov     ah, al
        mov     dx, COM1 + 5
.wait:
        in      al, dx
        test    al, 20h                 ; room to transmit
        jz      .wait
        mov     dx, COM1
        mov     al, ah
        out     dx, al
        ret

read_ticks:
        push    ds
        mov     ax, 40h
        mov     ds, ax
        mov     ax, [6Ch]
        pop     ds
        ret

started         dw  0
byte_out        db  0
