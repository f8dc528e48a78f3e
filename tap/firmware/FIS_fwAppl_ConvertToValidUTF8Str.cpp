#include "firmware/firmware.h"

static void* _Appl_ConvertToValidUTF8Str = nullptr;

void* FIS_fwAppl_ConvertToValidUTF8Str(void) {
  if (_Appl_ConvertToValidUTF8Str == nullptr)
    _Appl_ConvertToValidUTF8Str = TryResolve("_Z26Appl_ConvertToValidUTF8StrPhi");
  return _Appl_ConvertToValidUTF8Str;
}
