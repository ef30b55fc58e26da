/* store-floor DIR: the least any prediction does, as a process: reads DIR/page/stock.dat
 * into a price table (stock by day, the newest 250 days) and prints a checksum so that the
 * work cannot be left out. The process-level benchmark (predict_process_bench.sh) measures
 * the command-line tool's predict against it. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { kDays = 250, kMaxStocks = 32768, kBlock = 80000 };

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: store-floor DIR\n");
    return 2;
  }
  char path[4096];
  snprintf(path, sizeof path, "%s/page/stock.dat", argv[1]);
  FILE* file = fopen(path, "rb");
  if (!file) {
    perror(path);
    return 1;
  }
  int32_t* table = calloc((size_t)kMaxStocks * kDays, sizeof(int32_t));
  unsigned char* buffer = malloc(kBlock);
  if (!table || !buffer) return 1;
  size_t n;
  int stocks = 0;
  while ((n = fread(buffer, 1, kBlock, file)) > 0) {
    for (size_t off = 0; off + 8 <= n; off += 8) {
      const unsigned char* p = buffer + off;
      const int16_t stock = (int16_t)(uint16_t)(p[0] | (p[1] << 8));
      const int16_t day = (int16_t)(uint16_t)(p[2] | (p[3] << 8));
      const int32_t price = (int32_t)((uint32_t)p[4] | ((uint32_t)p[5] << 8) |
                                      ((uint32_t)p[6] << 16) | ((uint32_t)p[7] << 24));
      if (stock < 0 || day < 0 || day >= kDays) continue;
      table[(size_t)stock * kDays + (size_t)day] = price;
      if (stock >= stocks) stocks = stock + 1;
    }
  }
  fclose(file);
  uint64_t sum = 0;
  for (size_t i = 0; i < (size_t)stocks * kDays; ++i) sum = sum * 31 + (uint32_t)table[i];
  printf("%d %llu\n", stocks, (unsigned long long)sum);
  free(buffer);
  free(table);
  return 0;
}
