// The product version a build was configured with (the project's VERSION in CMakeLists.txt), as
// CMake recorded it in the build folder: tests compare what the program shows with the build
// they run, not with a copy of the number.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';

export function productVersion(buildFolder) {
  const cache = readFileSync(join(buildFolder, 'CMakeCache.txt'), 'utf8');
  const version = /^CMAKE_PROJECT_VERSION:STATIC=(.+)$/m.exec(cache)?.[1];
  if (!version) throw new Error(`${buildFolder}/CMakeCache.txt records no project version`);
  return version;
}
