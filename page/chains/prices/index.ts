export * from './tokens';
export * from './prices';
export * from './snapshots';
export * from './projection';
export { useNewTokenWatcher, runTokenWatcherPass, resetTokenWatcher } from './watcher';
export { PseProjection } from './PseProjection';
export type { PseProjectionProps } from './PseProjection';
