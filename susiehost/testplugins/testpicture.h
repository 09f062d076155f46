/* The little picture format of the test plug-ins, shared by the plug-ins and
   the tests that write their files.

   A file is a 16-byte header, the colour table and the rows:
     0   4 bytes  magic ("TPI1"; each plug-in takes its own magics)
     4   1 byte   bit count: 1, 4, 8, 15, 16, 24 or 32
     5   1 byte   mode: TP_MODE_NORMAL, or a way to hand back a damaged
                  picture (below), so one plug-in can produce every output
                  the host must refuse
     6   2 bytes  zero; for TP_MODE_INFO_PADDED the bytes the info block
                  holds past a full header and 256 colours (little-endian)
     8   4 bytes  width, little-endian, 1 to 4096
     12  4 bytes  height, little-endian, 1 to 4096
     16  2^bits RGBQUAD entries for 1 to 8 bits (none for more)
     ..  the rows, bottom row first, each padded to 4 bytes (16 bits a pixel
         for 15 and 16 bits, as 5-5-5)
   The plug-in hands the table and rows back as they stand. */
#ifndef LM_TESTPICTURE_H
#define LM_TESTPICTURE_H

#define TP_HEADER_BYTES 16

enum {
  TP_MODE_NORMAL = 0,
  TP_MODE_NULL_INFO,          /* no info handle */
  TP_MODE_NULL_BITS,          /* no pixel handle */
  TP_MODE_INFO_SHORT,         /* info block of 39 bytes */
  TP_MODE_TABLE_SHORT,        /* info block one colour entry short */
  TP_MODE_BITS_SHORT,         /* pixel block one byte short */
  TP_MODE_WIDTH_ZERO,
  TP_MODE_HEIGHT_ZERO,
  TP_MODE_NEGATIVE_WIDTH,
  TP_MODE_NEGATIVE_HEIGHT,    /* top-down rows */
  TP_MODE_HUGE,               /* 32768 x 16384 announced, the rows are the file's */
  TP_MODE_BAD_BITCOUNT,       /* biBitCount 2 */
  TP_MODE_BAD_COMPRESSION,    /* BI_RLE8 */
  TP_MODE_FOREIGN_INFO,       /* an info handle spilocal never gave out */
  TP_MODE_STALE_BITS,         /* a pixel handle already freed */
  TP_MODE_SAME_HANDLE,        /* the info handle handed as the pixel handle too */
  TP_MODE_OWN_ERROR,          /* result 3 (broken data), both handles handed over */
  TP_MODE_FAIL_HOST_COPY,     /* the host's next local allocation fails */
  TP_MODE_FAIL_HOST_LOCK,     /* the host's next local lock fails */
  TP_MODE_SMALL_HEADER,       /* biSize 12 */
  TP_MODE_OVERSIZED_HEADER,   /* biSize larger than the info block */
  TP_MODE_TWO_COLOURS,        /* biClrUsed 2, the info block holds only those */
  TP_MODE_BAD_MASKS,          /* 32 bits, BI_BITFIELDS with red and blue swapped */
  TP_MODE_MASKS_565,          /* 16 bits, BI_BITFIELDS 5-6-5: the rows taken as such */
  TP_MODE_HUGE_ONE_BYTE,      /* 16384 x 16384 x 32 bits announced, a 1-byte pixel block */
  TP_MODE_TALL_ONE_BIT,       /* 1 x 2^28 x 1 bit announced, a 1-byte pixel block */
  TP_MODE_INFO_PADDED,        /* the info block grown to 40 + 1024 + the bytes of the file's bytes 6-7 */
  TP_MODE_INFO_GIANT,         /* a valid header inside an info block of 1 GiB */
  TP_MODE_FEW_USED_FULL_TABLE, /* biClrUsed 2 over the full table */
  TP_MODE_COUNT
};

#endif
