// Loads every screen's registration (`<feature>/route.ts`). Each registration
// is one line and loads its screen lazily, so adding a screen touches no
// shared file.

import.meta.glob("../*/route.ts", { eager: true });
