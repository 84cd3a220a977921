// What a workspace path is: its file type, whether it is noise, whether it
// holds credentials (never fetched for preview or quoted to an agent).

export type FileType =
  | "code"
  | "markup"
  | "styles"
  | "data"
  | "documents"
  | "media"
  | "scripts"
  | "build"
  | "other";

const BY_EXTENSION: Record<Exclude<FileType, "build" | "other">, string> = {
  code:
    "py pyi pyw ts tsx mts cts js jsx mjs cjs rs go c cc cpp cxx h hpp hh java kt kts swift rb php lua zig r jl m scala cs dart ex exs hs ml nix vue svelte ipynb sql graphql gql proto wasm",
  markup: "html htm xml xhtml svg tex bib sty cls drawio plist",
  styles: "css scss sass less styl pcss",
  data:
    "json jsonc json5 toml yaml yml csv tsv parquet xlsx xls feather arrow jsonl ndjson ini cfg conf lock sqlite db hdf5 h5 npy npz",
  documents: "md mdx txt rst adoc pdf doc docx rtf org log",
  media:
    "png jpg jpeg gif webp avif bmp ico tif tiff mp4 webm mov mp3 wav ogg flac woff woff2 ttf otf",
  scripts: "sh bash zsh fish ps1 psm1 psd1 bat cmd mk",
};

const EXTENSION_TYPES = new Map<string, FileType>();
for (const [type, list] of Object.entries(BY_EXTENSION)) {
  for (const ext of list.split(" ")) EXTENSION_TYPES.set(ext, type as FileType);
}

const BUILD_FILES = new Set(["dockerfile", "makefile", "justfile", "cmakelists.txt", "vagrantfile", "procfile"]);

export const NOISE_FOLDERS: ReadonlySet<string> = new Set([
  "node_modules", "target", "dist", "build", ".git", "__pycache__", ".venv", "venv", ".next",
  ".nuxt", ".turbo", ".cache", "coverage",
]);

export const NOISE_FILES: ReadonlySet<string> = new Set([
  "package-lock.json", "pnpm-lock.yaml", "yarn.lock", "cargo.lock", "poetry.lock", "uv.lock",
  "composer.lock", "gemfile.lock", "pipfile.lock", "bun.lockb", "bun.lock", ".ds_store", "thumbs.db",
]);

export const CREDENTIAL_LABEL = "（敏感凭据文件）";

const CREDENTIAL_NAMES = new Set([
  ".env", ".envrc", ".npmrc", ".pypirc", ".netrc", "id_rsa", "id_dsa", "id_ecdsa", "id_ed25519",
  ".git-credentials", ".htpasswd", ".pgpass", "credentials", "credentials.json",
]);

// Names that are only ever examples or templates of a credential file.
const CREDENTIAL_TEMPLATES = /\.(example|sample|template|dist|tmpl)$/;

const CREDENTIAL_EXTENSIONS = new Set(["pem", "key", "p12", "pfx", "jks", "keystore", "ppk", "asc", "gpg"]);

export function baseName(path: string): string {
  const parts = path.replace(/\\/g, "/").split("/").filter((p) => p !== "");
  return parts[parts.length - 1] ?? "";
}

function extensionOf(name: string): string {
  const dot = name.lastIndexOf(".");
  return dot <= 0 ? "" : name.slice(dot + 1).toLowerCase();
}

export function fileType(path: string): FileType {
  const name = baseName(path).toLowerCase();
  if (BUILD_FILES.has(name)) return "build";
  return EXTENSION_TYPES.get(extensionOf(name)) ?? "other";
}

/**
 * Credential files by name and by the common patterns (`.env.local`, `*.pem`,
 * `*.key`, private SSH keys under any suffix). This is the one rule of every view
 * that shows file content (reader, Git differences, full-text search): such files
 * are never fetched, and their text is never shown or offered for quoting.
 * Templates such as `.env.example` are ordinary text.
 */
export function isCredentialFile(path: string): boolean {
  const name = baseName(path).toLowerCase();
  if (CREDENTIAL_NAMES.has(name)) return true;
  if (CREDENTIAL_TEMPLATES.test(name)) return false;
  if (name.startsWith(".env.") || name.endsWith(".env")) return true;
  if (/^id_(rsa|dsa|ecdsa|ed25519)(_sk)?$/.test(name)) return true;
  return CREDENTIAL_EXTENSIONS.has(extensionOf(name));
}

/** Shown instead of a credential file's content. */
export const CREDENTIAL_CONTENT_HIDDEN = "敏感凭据文件的内容不在这里显示。";

export function isNoise(path: string, kind: "dir" | "file"): boolean {
  const name = baseName(path).toLowerCase();
  return kind === "dir" ? NOISE_FOLDERS.has(name) : NOISE_FILES.has(name);
}

const GIT_LABELS: Record<string, string> = {
  M: "已修改",
  A: "已新增",
  D: "已删除",
  R: "已重命名",
  U: "未跟踪",
  "?": "未跟踪",
  "??": "未跟踪",
  C: "已复制",
};

export function gitStatusLabel(letter: string): string {
  return GIT_LABELS[letter] ?? `Git 状态 ${letter}`;
}
