# Shell helper of the real-window tests (sourced): write_tiny_bmp PATH writes
# a 16 x 8 24-bit BMP there: 54 header bytes and 8 rows of 48 bytes (no
# padding), a gradient of blue across and green down.
le32() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $((($1 >> 8) & 255)))\\x$(printf %02x $((($1 >> 16) & 255)))\\x$(printf %02x $((($1 >> 24) & 255)))"; }
write_tiny_bmp() {
  {
    printf 'BM'; le32 438; le32 0; le32 54
    le32 40; le32 16; le32 8; printf '\x01\x00\x18\x00'; le32 0; le32 384; le32 2835; le32 2835; le32 0; le32 0
    for ((y = 0; y < 8; y++)); do
      for ((x = 0; x < 16; x++)); do
        printf "\\x$(printf %02x $((x * 16)))\\x$(printf %02x $((y * 32)))\\x80"
      done
    done
  } >"$1"
}
