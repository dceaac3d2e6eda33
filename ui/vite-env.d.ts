/// <reference types="vite/client" />

declare const __KOLVANE_BUILD_SETTINGS__: Record<string, unknown>;
