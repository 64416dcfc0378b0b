/* Reads the version resource of each DLL named on the command line with the Windows version API
 * and fails unless file and product version equal the header's, and product name and
 * description are there. */
#include <stdio.h>
#include <string.h>
#include <wchar.h>
#include <windows.h>

#include <quenvira/quenvira.h>

static const wchar_t* Text(void* data, const wchar_t* name) {
  wchar_t path[128];
  swprintf(path, 128, L"\\StringFileInfo\\040904B0\\%ls", name);
  wchar_t* value = NULL;
  UINT length = 0;
  if (!VerQueryValueW(data, path, (void**)&value, &length) || length == 0) return NULL;
  return value;
}

static int Check(const char* file) {
  wchar_t wide[MAX_PATH];
  if (!MultiByteToWideChar(CP_UTF8, 0, file, -1, wide, MAX_PATH)) return 1;
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(wide, &ignored);
  static char data[65536];
  if (size == 0 || size > sizeof data || !GetFileVersionInfoW(wide, 0, size, data)) {
    printf("%s: no version resource\n", file);
    return 1;
  }
  VS_FIXEDFILEINFO* fixed = NULL;
  UINT length = 0;
  if (!VerQueryValueW(data, L"\\", (void**)&fixed, &length) || length < sizeof *fixed) {
    printf("%s: no fixed version information\n", file);
    return 1;
  }
  const DWORD high = (QV_VERSION_MAJOR << 16) | QV_VERSION_MINOR, low = QV_VERSION_PATCH << 16;
  int failed = fixed->dwFileVersionMS != high || fixed->dwFileVersionLS != low ||
               fixed->dwProductVersionMS != high || fixed->dwProductVersionLS != low;
  wchar_t expected[64];
  swprintf(expected, 64, L"%hs", QV_VERSION_TEXT);
  const wchar_t* product = Text(data, L"ProductVersion");
  const wchar_t* name = Text(data, L"ProductName");
  const wchar_t* description = Text(data, L"FileDescription");
  const wchar_t* version = Text(data, L"FileVersion");
  failed |= !product || wcscmp(product, expected) != 0 || !name || !description || !version;
  printf("%s: %s\n  FileVersion %ls, ProductVersion %ls, ProductName %ls, FileDescription %ls\n",
         file, failed ? "WRONG" : "ok", version ? version : L"-", product ? product : L"-",
         name ? name : L"-", description ? description : L"-");
  return failed;
}

int main(int argc, char** argv) {
  int failed = argc < 2;
  for (int i = 1; i < argc; ++i)
    failed |= Check(argv[i]);
  return failed;
}
