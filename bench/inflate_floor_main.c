/* inflate-floor DIR: the least an update from a cache of archives can do, as a process:
 * opens every ZIP archive in DIR/page with libzip and inflates each of its entries into
 * memory, parsing nothing, and prints the bytes inflated and a checksum so that the work
 * cannot be left out. The process-level benchmark (update_process_bench.sh) measures the
 * command-line tool's update against it. */
#include <dirent.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <zip.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: inflate-floor DIR\n");
    return 2;
  }
  char dir[4096];
  snprintf(dir, sizeof dir, "%s/page", argv[1]);
  DIR* d = opendir(dir);
  if (!d) {
    perror(dir);
    return 1;
  }
  static char buffer[1 << 16];
  uint64_t bytes = 0;
  uint32_t sum = 0;
  int archives = 0;
  struct dirent* e;
  while ((e = readdir(d)) != NULL) {
    const size_t len = strlen(e->d_name);
    if (len < 4 || strcmp(e->d_name + len - 4, ".zip") != 0) continue;
    char path[8192];
    snprintf(path, sizeof path, "%s/%s", dir, e->d_name);
    int error = 0;
    zip_t* za = zip_open(path, ZIP_RDONLY, &error);
    if (!za) continue; /* a "no data" marker, not an archive */
    ++archives;
    const zip_int64_t entries = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < entries; ++i) {
      zip_file_t* zf = zip_fopen_index(za, (zip_uint64_t)i, 0);
      if (!zf) continue;
      zip_int64_t n;
      while ((n = zip_fread(zf, buffer, sizeof buffer)) > 0) {
        bytes += (uint64_t)n;
        sum = sum * 31u + (unsigned char)buffer[n - 1];
      }
      zip_fclose(zf);
    }
    zip_discard(za);
  }
  closedir(d);
  printf("%d %llu %u\n", archives, (unsigned long long)bytes, sum);
  return 0;
}
